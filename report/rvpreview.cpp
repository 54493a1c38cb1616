#include "report/rvpreview.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

constexpr double kScreenDpi = 96.0;

QPushButton *NamedButton(const QString &sText, const char *sName, QWidget *parent)
{
    auto *button = new QPushButton(sText, parent);
    button->setObjectName(QString::fromLatin1(sName));
    button->setAutoDefault(false);
    return button;
}

} // namespace

TRvPreviewDialog::TRvPreviewDialog(TRvReportRenderer &renderer, TRvSystem &system, QWidget *parent)
    : QDialog(parent), fRenderer(renderer), fSystem(system)
{
    setObjectName(QStringLiteral("RvPreviewDialog"));
    setWindowTitle(system.TitlePreview);
    setModal(true);
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    btnFirstPage = NamedButton(tr("|< First"), "btnFirstPage", this);
    btnPrevPage = NamedButton(tr("< Previous"), "btnPrevPage", this);
    btnNextPage = NamedButton(tr("Next >"), "btnNextPage", this);
    btnLastPage = NamedButton(tr("Last >|"), "btnLastPage", this);
    lblPage = new QLabel(this);
    lblPage->setObjectName(QStringLiteral("lblPage"));
    spnZoom = new QSpinBox(this);
    spnZoom->setObjectName(QStringLiteral("spnZoom"));
    spnZoom->setRange(10, 400);
    spnZoom->setSingleStep(10);
    spnZoom->setSuffix(QStringLiteral(" %"));
    spnZoom->setValue(qBound(10, system.SystemPreview.ZoomFactor, 400));
    btnPrint = NamedButton(tr("&Print..."), "btnPrint", this);
    btnPrint->setVisible(system.SystemOptions.testFlag(soAllowPrintFromPreview));
    btnClose = NamedButton(tr("&Close"), "btnClose", this);
    imgPage = new QLabel;
    imgPage->setObjectName(QStringLiteral("imgPage"));
    scrPage = new QScrollArea(this);
    scrPage->setObjectName(QStringLiteral("scrPage"));
    scrPage->setWidget(imgPage);
    scrPage->setAlignment(Qt::AlignHCenter);
    scrPage->setBackgroundRole(QPalette::Dark);

    auto *toolbar = new QHBoxLayout;
    for (QWidget *widget : std::initializer_list<QWidget *>{btnFirstPage, btnPrevPage, lblPage, btnNextPage,
                                                            btnLastPage})
        toolbar->addWidget(widget);
    toolbar->addSpacing(16);
    toolbar->addWidget(new QLabel(tr("Zoom:"), this));
    toolbar->addWidget(spnZoom);
    toolbar->addStretch(1);
    toolbar->addWidget(btnPrint);
    toolbar->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    layout->addWidget(scrPage, 1);
    resize(1000, 760);

    connect(btnFirstPage, &QPushButton::clicked, this, [this]() { ShowPage(0); });
    connect(btnPrevPage, &QPushButton::clicked, this, [this]() { ShowPage(fPage - 1); });
    connect(btnNextPage, &QPushButton::clicked, this, [this]() { ShowPage(fPage + 1); });
    connect(btnLastPage, &QPushButton::clicked, this, [this]() { ShowPage(fRenderer.PageCount() - 1); });
    connect(spnZoom, &QSpinBox::valueChanged, this, &TRvPreviewDialog::Repaint);
    connect(btnPrint, &QPushButton::clicked, this, &TRvPreviewDialog::btnPrintClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    ShowPage(0);
}

int TRvPreviewDialog::Zoom() const { return spnZoom->value(); }

void TRvPreviewDialog::ShowPage(int iPage)
{
    fPage = qBound(0, iPage, qMax(0, fRenderer.PageCount() - 1));
    lblPage->setText(tr("Page %1 of %2").arg(fPage + 1).arg(fRenderer.PageCount()));
    btnFirstPage->setEnabled(fPage > 0);
    btnPrevPage->setEnabled(fPage > 0);
    btnNextPage->setEnabled(fPage + 1 < fRenderer.PageCount());
    btnLastPage->setEnabled(fPage + 1 < fRenderer.PageCount());
    Repaint();
}

QImage TRvPreviewDialog::PageImage() const
{
    const double dPixelsPerMM = kScreenDpi / 25.4 * Zoom() / 100.0;
    const QSizeF pageMM = fRenderer.PageSizeMM();
    QImage image(qCeil(pageMM.width() * dPixelsPerMM), qCeil(pageMM.height() * dPixelsPerMM), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    fRenderer.RenderPage(painter, fPage, dPixelsPerMM, dPixelsPerMM);
    painter.end();
    return image;
}

void TRvPreviewDialog::Repaint()
{
    imgPage->setPixmap(QPixmap::fromImage(PageImage()));
    imgPage->adjustSize();
}

void TRvPreviewDialog::btnPrintClick()
{
    // A printing failure must not end the preview: the user can still look at or save the pages.
    try {
        fSystem.PrintWithDialog(fRenderer, this);
    } catch (const Exception &error) {
        QMessageBox::warning(this, windowTitle(), error.Message());
    }
}
