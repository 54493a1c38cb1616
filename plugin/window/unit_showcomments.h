#pragma once

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QWidget;

// Small modal window that shows one comment (alert) the web store attached to a reply.
class TfrmOrderComments : public QDialog {
    Q_OBJECT

public:
    explicit TfrmOrderComments(QWidget *pParent = nullptr);

    QPlainTextEdit *txtComments = nullptr;
    QWidget *Panel1 = nullptr;
    QPushButton *Button1 = nullptr;

    void Button1Click();
};

// Shows the text in the comments dialog with the title as caption; texts of two characters or
// fewer are not worth a dialog.
void ShowOrderComment(const QString &sText, const QString &sTitle);
