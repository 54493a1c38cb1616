#pragma once

#include "report/rvsystem.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QScrollArea;
class QSpinBox;

// The preview window: one page at a time, painted on demand at the chosen zoom, with page
// navigation and printing.
class TRvPreviewDialog : public QDialog {
    Q_OBJECT
public:
    TRvPreviewDialog(TRvReportRenderer &renderer, TRvSystem &system, QWidget *parent = nullptr);

    int CurrentPage() const { return fPage; } // 0-based
    int Zoom() const;
    void ShowPage(int iPage);
    QImage PageImage() const; // the page as shown

    QPushButton *btnFirstPage;
    QPushButton *btnPrevPage;
    QPushButton *btnNextPage;
    QPushButton *btnLastPage;
    QLabel *lblPage;
    QSpinBox *spnZoom;
    QPushButton *btnPrint;
    QPushButton *btnClose;
    QScrollArea *scrPage;
    QLabel *imgPage;

private:
    void Repaint();
    void btnPrintClick();

    TRvReportRenderer &fRenderer;
    TRvSystem &fSystem;
    int fPage = 0;
};
