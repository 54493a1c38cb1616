#pragma once

#include "report/rvbatch.h"
#include "report/rvsettings.h"

#include <QDialog>
#include <QPixmap>
#include <functional>
#include <list>
#include <utility>

class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;

// The preview window: one page at a time, painted on demand at the chosen zoom, with page
// navigation (also Page Up, Page Down, Home and End) and printing. It opens at the page's full
// width; "Fit page" shows the whole page, and the zoom box or the -/+ steps (also the + and - keys,
// with or without Ctrl) set a fixed zoom. Its toolbar wraps, so it fits an 800 x 600 screen.
class TRvPreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum TZoomMode { zmFitWidth, zmFitPage, zmFixed };

    // Asks for a printer and prints the batch (iCurrentPage: the page shown, 0-based); the print
    // button's work (the report engine's). It gives where the job went, for the status line (empty:
    // nothing was printed).
    using TPrintBatch = std::function<QString(TRvReportBatch &batch, QWidget *parent, int iCurrentPage)>;

    TRvPreviewDialog(TRvReportBatch &batch, const TRvSystemSettings &system, TPrintBatch print, QWidget *parent = nullptr);

    int CurrentPage() const { return fPage; } // 0-based
    int Zoom() const;                          // percent, as shown
    TZoomMode ZoomMode() const { return fZoomMode; }
    void SetZoomMode(TZoomMode mode);
    void SetZoom(int iPercent); // a fixed zoom
    void ZoomStep(int iDirection); // +1: the next larger step, -1: the next smaller one
    void ShowPage(int iPage);
    QImage PageImage() const; // the page as shown

    QPushButton *btnFirstPage;
    QPushButton *btnPrevPage;
    QPushButton *btnNextPage;
    QPushButton *btnLastPage;
    QLabel *lblPage;
    QPushButton *btnFitWidth;
    QPushButton *btnFitPage;
    QPushButton *btnZoomOut;
    QPushButton *btnZoomIn;
    QSpinBox *spnZoom;
    QPushButton *btnPrint;
    QPushButton *btnClose;
    QScrollArea *scrPage;
    QLabel *imgPage;
    QLabel *lblNote; // the status line: the engine's preview note

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    bool PageKey(int iKey);
    int FitZoom() const;
    void UpdateZoom();
    void Repaint();
    QPixmap PagePixmap();
    void btnPrintClick();

    TRvReportBatch &fBatch;
    TPrintBatch fPrint;
    int fPage = 0;
    TZoomMode fZoomMode = zmFitWidth;
    bool fUpdatingZoom = false;
    bool fWatchingScreen = false;
    // A page drawn at a zoom (percent) and device pixel ratio.
    struct TPageKey {
        int iPage;
        int iZoom;
        qreal dRatio;
        bool operator==(const TPageKey &) const = default;
    };
    std::list<std::pair<TPageKey, QPixmap>> fPageCache; // most recently shown first
};
