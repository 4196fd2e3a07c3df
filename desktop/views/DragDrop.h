#pragma once
// The message list's own drag of emails onto the folder list: the list control that reports
// the start of a drag, and the picture that follows the cursor.

#include <QPixmap>
#include <QTreeView>
#include <QWidget>

/// The list control of the message list. When the user starts dragging rows it reports
/// beginDrag instead of running a QDrag (the drag is the view's own, so a right click can
/// cancel it and the list never removes the rows by itself).
class CHeadersList final : public QTreeView {
    Q_OBJECT
public:
    using QTreeView::QTreeView;

Q_SIGNALS:
    void beginDrag();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
};

/// The floating picture of a running drag: one email or several, its hot spot on the cursor.
/// It takes no input and no focus.
class CDragPicture final : public QWidget {
    Q_OBJECT
public:
    /// `hotSpot` is the point of the picture that stays under the cursor; it is kept inside
    /// the picture.
    CDragPicture(bool several, QPoint hotSpot);

    /// Places the hot spot at the screen point and shows the picture.
    void moveTo(QPoint screenPoint);

    bool several() const { return m_several; }
    QPoint hotSpot() const { return m_hotSpot; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_several;
    QPoint m_hotSpot;
};
