/*
 * Builds a small dialog around a read-only text box and runs it modally for one text.
 * ShowOrderComment makes the dialog on the stack, fills and places it, then blocks in exec() until
 * the button or the window frame closes it.
 */
#include "unit_showcomments.h"

#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TfrmOrderComments::TfrmOrderComments(QWidget *pParent) : QDialog(pParent)
{
    setObjectName(QStringLiteral("frmOrderComments"));
    setWindowTitle(QStringLiteral("Order Comments"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);

    auto *formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(8, 8, 8, 8);
    formLayout->setSpacing(0);
    // SetFixedSize ties the window to the layout's size hint, so the user cannot resize it: 336
    // plus two 8 pixel margins is 352 wide, and 153 + 41 + 16 is 210 high.
    formLayout->setSizeConstraint(QLayout::SetFixedSize);

    txtComments = new QPlainTextEdit(this);
    txtComments->setObjectName(QStringLiteral("txtComments"));
    txtComments->setReadOnly(true);
    txtComments->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    txtComments->setFixedSize(336, 153);
    formLayout->addWidget(txtComments);

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedSize(336, 41);
    Button1 = new QPushButton(QStringLiteral("Close Window"), Panel1);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(104, 8, 121, 25);
    formLayout->addWidget(Panel1);
    connect(Button1, &QPushButton::clicked, this, &TfrmOrderComments::Button1Click);
}

void TfrmOrderComments::Button1Click()
{
    accept();
}

void ShowOrderComment(const QString &sText, const QString &sTitle)
{
    if (sText.size() <= 2)
        return;
    TfrmOrderComments dialog;
    dialog.txtComments->setPlainText(sText);
    dialog.setWindowTitle(sTitle);
    // The size has to be settled before the move below, which halves width and height to centre
    // the window.
    dialog.adjustSize();
    if (QScreen *pScreen = QGuiApplication::primaryScreen())
        dialog.move(pScreen->availableGeometry().center() - QPoint(dialog.width() / 2, dialog.height() / 2));
    dialog.exec();
}
