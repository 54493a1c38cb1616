#pragma once

#include <QLayout>
#include <QList>
#include <memory>

// Lays its items out in rows like words in a paragraph: a row ends where the next item would pass
// the right edge, so a toolbar wraps onto a second row on a narrow screen instead of making its
// window wider than the screen. Its minimum width is that of its widest item.
class TFlowLayout : public QLayout {
public:
    explicit TFlowLayout(QWidget *parent = nullptr, int iSpacing = 6);
    ~TFlowLayout() override;

    // A gap of that width before the next item added (as QBoxLayout::addSpacing).
    void AddSpacing(int iWidth);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int iWidth) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    // Places the items in rect (only measures when bPlace is false); the height used.
    int DoLayout(const QRect &rect, bool bPlace) const;

    std::vector<std::unique_ptr<QLayoutItem>> fItems;
    int fSpacing;
};
