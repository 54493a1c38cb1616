/*
 * Shows one report page at a time in a modal window and redraws it when the page, the zoom or the
 * screen changes. Buttons, keys and the zoom box all end in ShowPage, SetZoomMode or SetZoom,
 * which update the page number or zoom mode and then call Repaint. Repaint asks PagePixmap for the
 * picture, and that renders through PageImage only when its small cache lacks it. In the two fit
 * modes the zoom is computed from the viewport, so showing or resizing the window computes it
 * again; in fixed mode the zoom box holds the value.
 */
#include "report/rvpreview.h"

#include "gui/flowlayout.h"
#include "gui/namedbutton.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QKeyEvent>
#include <QSpinBox>
#include <QVBoxLayout>
#include <QWindow>
#include <utility>

namespace {

constexpr double kScreenDpi = 96.0;
constexpr int kMinZoom = 10;
constexpr int kMaxZoom = 400;
// Must stay in ascending order and within kMinZoom and kMaxZoom, because ZoomStep relies on the
// order when it looks for the neighbouring step.
const int kZoomSteps[] = {10, 25, 50, 75, 100, 125, 150, 200, 300, 400};
constexpr std::size_t kCachedPages = 6;

} // namespace

// The batch is kept by reference and pages are rendered from it on demand, so it must outlive the
// dialog.
TRvPreviewDialog::TRvPreviewDialog(TRvReportBatch &batch, const TRvSystemSettings &system, TPrintBatch print,
                                   QWidget *parent)
    : QDialog(parent), fBatch(batch), fPrint(std::move(print))
{
    setObjectName(QStringLiteral("RvPreviewDialog"));
    setWindowTitle(system.TitlePreview);
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    btnFirstPage = NamedButton(QStringLiteral("btnFirstPage"), tr("|< First"), this);
    btnPrevPage = NamedButton(QStringLiteral("btnPrevPage"), tr("< Previous"), this);
    btnNextPage = NamedButton(QStringLiteral("btnNextPage"), tr("Next >"), this);
    btnLastPage = NamedButton(QStringLiteral("btnLastPage"), tr("Last >|"), this);
    lblPage = new QLabel(this);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    btnFitWidth = NamedButton(QStringLiteral("btnFitWidth"), tr("Fit &width"), this);
    btnFitPage = NamedButton(QStringLiteral("btnFitPage"), tr("Fit p&age"), this);
    for (QPushButton *button : {btnFitWidth, btnFitPage})
        button->setCheckable(true);
    btnZoomOut = NamedButton(QStringLiteral("btnZoomOut"), QStringLiteral("-"), this);
    btnZoomIn = NamedButton(QStringLiteral("btnZoomIn"), QStringLiteral("+"), this);
    btnZoomOut->setToolTip(tr("Zoom out (-)"));
    btnZoomIn->setToolTip(tr("Zoom in (+)"));
    spnZoom = new QSpinBox(this);
    spnZoom->setObjectName(QStringLiteral("spnZoom"));
    spnZoom->setRange(kMinZoom, kMaxZoom);
    spnZoom->setSingleStep(10);
    spnZoom->setSuffix(QStringLiteral(" %"));
    spnZoom->setValue(qBound(kMinZoom, system.SystemPreview.ZoomFactor, kMaxZoom));
    btnPrint = NamedButton(QStringLiteral("btnPrint"), tr("&Print..."), this);
    btnPrint->setVisible(system.SystemOptions.testFlag(soAllowPrintFromPreview));
    btnClose = NamedButton(QStringLiteral("btnClose"), tr("&Close"), this);
    imgPage = new QLabel;
    imgPage->setObjectName(QStringLiteral("imgPage"));
    scrPage = new QScrollArea(this);
    scrPage->setObjectName(QStringLiteral("scrPage"));
    // The scroll area takes ownership of the label, which is why imgPage is created without a
    // parent.
    scrPage->setWidget(imgPage);
    scrPage->setAlignment(Qt::AlignHCenter);
    scrPage->setBackgroundRole(QPalette::Dark);

    // The toolbar wraps onto a second row where the screen is too narrow for one (800 x 600).
    auto *toolbar = new TFlowLayout;
    for (QWidget *widget : std::initializer_list<QWidget *>{btnFirstPage, btnPrevPage, lblPage, btnNextPage,
                                                            btnLastPage})
        toolbar->addWidget(widget);
    toolbar->AddSpacing(16);
    toolbar->addWidget(new QLabel(tr("Zoom:"), this));
    for (QWidget *widget : std::initializer_list<QWidget *>{btnFitWidth, btnFitPage, btnZoomOut, spnZoom, btnZoomIn})
        toolbar->addWidget(widget);
    lblNote = new QLabel(system.PreviewNote, this);
    lblNote->setObjectName(QStringLiteral("lblNote"));
    lblNote->setWordWrap(true);
    // Print and Close sit under the page, beside the status line, so that the window fits a small screen.
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(lblNote, 1);
    bottom->addWidget(btnPrint);
    bottom->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addWidget(scrPage, 1);
    layout->addLayout(bottom);
    QSize size(1000, 760);
    if (const QScreen *pScreen = parent ? parent->screen() : QGuiApplication::primaryScreen())
        size = size.boundedTo(pScreen->availableGeometry().size() - QSize(40, 60)); // room for the frame
    resize(size);

    connect(btnFirstPage, &QPushButton::clicked, this, [this]() { ShowPage(0); });
    connect(btnPrevPage, &QPushButton::clicked, this, [this]() { ShowPage(fPage - 1); });
    connect(btnNextPage, &QPushButton::clicked, this, [this]() { ShowPage(fPage + 1); });
    connect(btnLastPage, &QPushButton::clicked, this, [this]() { ShowPage(fBatch.PageCount() - 1); });
    connect(btnFitWidth, &QPushButton::clicked, this, [this]() { SetZoomMode(zmFitWidth); });
    connect(btnFitPage, &QPushButton::clicked, this, [this]() { SetZoomMode(zmFitPage); });
    connect(btnZoomOut, &QPushButton::clicked, this, [this]() { ZoomStep(-1); });
    connect(btnZoomIn, &QPushButton::clicked, this, [this]() { ZoomStep(+1); });
    // The box also changes when code writes a computed zoom into it; the flag lets only the user's
    // own changes switch to a fixed zoom.
    connect(spnZoom, &QSpinBox::valueChanged, this, [this](int iPercent) {
        if (!fUpdatingZoom)
            SetZoom(iPercent);
    });
    connect(btnPrint, &QPushButton::clicked, this, &TRvPreviewDialog::btnPrintClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);

    // The scroll area would scroll with the paging keys; they turn pages instead.
    scrPage->installEventFilter(this);
    // Both objects are watched because a key press may be delivered to the scroll area or to its
    // viewport.
    scrPage->viewport()->installEventFilter(this);

    // The zoom is set first, so the page drawn here is already in the cache when ShowPage fills in
    // the label and the button states.
    SetZoomMode(zmFitWidth);
    ShowPage(0);
}

// The zoom at which the page fills the viewport's width (or, for "fit page", the whole viewport).
int TRvPreviewDialog::FitZoom() const
{
    const QSizeF pageMM = fBatch.PageSizeMM();
    const double dFullPixelsPerMM = kScreenDpi / 25.4;
    const QSize room = scrPage->viewport()->size() - QSize(4, 4);
    const int iScrollBar = scrPage->verticalScrollBar()->sizeHint().width();
    // Fit width reserves room for the vertical scroll bar, so that its appearance does not cover
    // the page edge. An A4 page is 793.7 pixels wide at 100 %; a viewport of 976 less 4 and a 16
    // pixel scroll bar leaves 956, which gives 1.204.
    double dZoom = (room.width() - (fZoomMode == zmFitWidth ? iScrollBar : 0)) / (pageMM.width() * dFullPixelsPerMM);
    if (fZoomMode == zmFitPage)
        dZoom = qMin(dZoom, room.height() / (pageMM.height() * dFullPixelsPerMM));
    // Truncated rather than rounded, so 1.204 becomes 120 % and rounding cannot push the page past
    // the room. The bounds win over the fit: a tiny viewport still gets 10 %.
    return qBound(kMinZoom, int(dZoom * 100), kMaxZoom);
}

int TRvPreviewDialog::Zoom() const { return fZoomMode == zmFixed ? spnZoom->value() : FitZoom(); }

void TRvPreviewDialog::SetZoomMode(TZoomMode mode)
{
    fZoomMode = mode;
    UpdateZoom();
}

void TRvPreviewDialog::SetZoom(int iPercent)
{
    fZoomMode = zmFixed;
    // The mode is already fixed here, so the guard saves a nested SetZoom call; UpdateZoom below
    // does the redraw once.
    fUpdatingZoom = true;
    spnZoom->setValue(qBound(kMinZoom, iPercent, kMaxZoom));
    fUpdatingZoom = false;
    UpdateZoom();
}

void TRvPreviewDialog::ZoomStep(int iDirection)
{
    // Starts from the zoom in effect, which in a fit mode may lie between steps: from 120, up
    // gives 125 and down gives 100. At either end no step qualifies and the value stays, but
    // SetZoom still leaves the fit mode.
    const int iCurrent = Zoom();
    int iNext = iCurrent;
    if (iDirection > 0) {
        for (int iStep : kZoomSteps)
            if (iStep > iCurrent) {
                iNext = iStep;
                break;
            }
    } else {
        // No break here: the steps ascend, so the last one below the current zoom is the nearest.
        for (int iStep : kZoomSteps)
            if (iStep < iCurrent)
                iNext = iStep;
    }
    SetZoom(iNext);
}

void TRvPreviewDialog::UpdateZoom()
{
    // A click toggles a checkable button by itself; setting both from the mode keeps a fit button
    // pressed when it is clicked again.
    btnFitWidth->setChecked(fZoomMode == zmFitWidth);
    btnFitPage->setChecked(fZoomMode == zmFitPage);
    // Without the guard, writing a fitted zoom into the box would call SetZoom and turn the fit
    // mode into a fixed zoom.
    fUpdatingZoom = true;
    spnZoom->setValue(Zoom());
    fUpdatingZoom = false;
    Repaint();
}

// Returns whether the key was used, so that callers pass the rest on. Page numbers may go out of
// range here because ShowPage clamps them.
bool TRvPreviewDialog::PageKey(int iKey)
{
    switch (iKey) {
    case Qt::Key_PageUp:
        ShowPage(fPage - 1);
        return true;
    case Qt::Key_PageDown:
        ShowPage(fPage + 1);
        return true;
    case Qt::Key_Home:
        ShowPage(0);
        return true;
    case Qt::Key_End:
        ShowPage(fBatch.PageCount() - 1);
        return true;
    // "+" and "-" (with or without Ctrl, main keys or keypad; "=" is "+" without Shift) zoom.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        ZoomStep(+1);
        return true;
    case Qt::Key_Minus:
        ZoomStep(-1);
        return true;
    default:
        return false;
    }
}

bool TRvPreviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the key, so the scroll area does not scroll as well.
    if (event->type() == QEvent::KeyPress && PageKey(static_cast<QKeyEvent *>(event)->key()))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TRvPreviewDialog::keyPressEvent(QKeyEvent *event)
{
    if (!PageKey(event->key()))
        QDialog::keyPressEvent(event);
}

void TRvPreviewDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Moved to a screen of another pixel ratio: the page is drawn again for it.
    if (QWindow *window = windowHandle(); window && !fWatchingScreen) {
        fWatchingScreen = true;
        connect(window, &QWindow::screenChanged, this, [this] { Repaint(); });
    }
    // The viewport has its laid-out size by now, unlike in the constructor, so a fit zoom is
    // worked out afresh.
    UpdateZoom();
}

void TRvPreviewDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A fixed zoom does not depend on the window size and needs no redraw.
    if (fZoomMode != zmFixed)
        UpdateZoom();
}

void TRvPreviewDialog::ShowPage(int iPage)
{
    const int iCount = fBatch.PageCount();
    // The inner maximum keeps the upper bound from dropping to -1 when the batch has no pages.
    fPage = qBound(0, iPage, qMax(0, iCount - 1));
    lblPage->setText(tr("Page %1 of %2").arg(fPage + 1).arg(iCount));
    btnFirstPage->setEnabled(fPage > 0);
    btnPrevPage->setEnabled(fPage > 0);
    btnNextPage->setEnabled(fPage + 1 < iCount);
    btnLastPage->setEnabled(fPage + 1 < iCount);
    Repaint();
}

// Rendered in device pixels: on a 2x screen the page is drawn at twice the resolution, not
// enlarged from a 1x picture.
QImage TRvPreviewDialog::PageImage() const
{
    const qreal dRatio = devicePixelRatioF();
    const double dPixelsPerMM = kScreenDpi / 25.4 * Zoom() / 100.0 * dRatio;
    const QSizeF pageMM = fBatch.PageSizeMM();
    // Rounded up so that no fraction of the page is lost: A4 at 100 % on a 2x screen is 1587.4 x
    // 2245.04, giving an image of 1588 x 2246 pixels.
    QImage image(qCeil(pageMM.width() * dPixelsPerMM), qCeil(pageMM.height() * dPixelsPerMM), QImage::Format_RGB32);
    // Tells Qt that the extra pixels are resolution, so the label shows the image at its normal
    // size.
    image.setDevicePixelRatio(dRatio);
    image.fill(Qt::white);
    QPainter painter(&image);
    fBatch.RenderPage(painter, fPage, dPixelsPerMM, dPixelsPerMM);
    painter.end();
    return image;
}

// Pages already drawn at this zoom and pixel ratio are shown again without rendering: paging back
// and forth, or a resize that keeps the zoom, costs nothing.
QPixmap TRvPreviewDialog::PagePixmap()
{
    const TPageKey key{fPage, Zoom(), devicePixelRatioF()};
    for (auto it = fPageCache.begin(); it != fPageCache.end(); ++it)
        if (it->first == key) {
            // Splicing moves the entry within the list without copying the pixmap, and the order
            // it keeps decides which page is dropped.
            fPageCache.splice(fPageCache.begin(), fPageCache, it); // most recent first
            return fPageCache.front().second;
        }
    fPageCache.emplace_front(key, QPixmap::fromImage(PageImage()));
    // The least recently shown entry goes first; pages drawn at an earlier zoom are not cleared at
    // once but age out this way.
    if (fPageCache.size() > kCachedPages)
        fPageCache.pop_back();
    return fPageCache.front().second;
}

void TRvPreviewDialog::Repaint()
{
    imgPage->setPixmap(PagePixmap());
    // The scroll area does not resize the label itself, so it must be fitted to the new pixmap for
    // the scroll range to match.
    imgPage->adjustSize();
}



void TRvPreviewDialog::btnPrintClick()
{
    // A printing failure must not end the preview: the user can still look at or save the pages.
    try {
        // An empty answer leaves the status line as it was.
        if (const QString sWhere = fPrint(fBatch, this, fPage); !sWhere.isEmpty())
            lblNote->setText(sWhere + u'.');
    } catch (const Exception &error) {
        QMessageBox::warning(this, windowTitle(), error.Message());
    }
}
