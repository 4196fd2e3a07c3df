// The drag of the selected emails onto a folder row, with its drop table, the cancel with
// the right button, and the context menu of the message list.

#include "desktop/views/DragDrop.h"

#include "desktop/dialogs/MessageBox.h"
#include "desktop/support/Icons.h"
#include "desktop/support/RowKeys.h"
#include "desktop/views/FoldersView.h"
#include "desktop/views/HeaderRowsModel.h"
#include "desktop/views/HeadersView.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTreeWidget>

#include <algorithm>
#include <utility>

void CHeadersList::startDrag(Qt::DropActions) {
    Q_EMIT beginDrag();
}

CDragPicture::CDragPicture(bool several, QPoint hotSpot)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint),
      m_several(several), m_hotSpot(std::clamp(hotSpot.x(), 0, dragPictureSize.width() - 1),
                                    std::clamp(hotSpot.y(), 0, dragPictureSize.height() - 1)) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(several ? QStringLiteral("170") : QStringLiteral("169"));
    setFixedSize(dragPictureSize);
}

void CDragPicture::moveTo(QPoint screenPoint) {
    move(screenPoint - m_hotSpot);
    if (!isVisible()) show();
}

void CDragPicture::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, dragPicture(m_several, devicePixelRatioF()));
}

namespace {

constexpr int kNoRow = -1;

void tell(QWidget *parent, const char *text) {
    afxMessageBox(QString::fromLatin1(text), QMessageBox::NoIcon, QMessageBox::Ok, parent);
}

} // namespace

bool CHeadersView::eventFilter(QObject *watched, QEvent *event) {
    // A row chosen with the keys shows as a click on it shows it.
    if (watched == m_list && choosesRowByKey(event) && m_list->currentIndex().isValid()) {
        OnClick(m_list->currentIndex().row());
        return false;
    }
    if (watched == m_list && event->type() == QEvent::ContextMenu) {
        // From the keyboard: the list control itself.
        OnContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }
    if (watched != m_list->viewport()) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::LeftButton) OnLButtonDown(mouse->position().toPoint());
        if (mouse->button() != Qt::RightButton || !m_pDragImage) return false;
        OnRButtonDown(mouse->position().toPoint());
        return true;
    }
    case QEvent::MouseMove:
        // While a drag runs, or until the context menu after its cancel, the list's own
        // moves (a drag selection) are kept out.
        if (!m_bDragging) return false;
        OnMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
        return true;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (!m_bDragging || mouse->button() != Qt::LeftButton) return false;
        OnLButtonUp(mouse->position().toPoint());
        return true;
    }
    case QEvent::ContextMenu:
        OnContextMenu(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        return false;
    }
}

void CHeadersView::OnLButtonDown(QPoint point) {
    m_ptButtonDown = point;
}

void CHeadersView::OnBeginDrag(int item) {
    m_nDragItem = item;
    if (item == kNoRow) return;
    m_bDragging = true;
    m_nDropTarget = kNoRow;
    const QPoint pressed = m_ptButtonDown;
    // The hot spot: the press point, its height taken from the top of the dragged row.
    m_ptButtonDown.setY(pressed.y() - m_list->visualRect(m_rows->index(item, 0)).top());
    m_pDragImage = std::make_unique<CDragPicture>(selectedRows().size() != 1, m_ptButtonDown);
    m_pDragImage->moveTo(m_list->viewport()->mapToGlobal(pressed));
    m_list->viewport()->grabMouse();
}

void CHeadersView::OnMouseMove(QPoint point) {
    // After a cancel the drag picture is gone, and so is the drag.
    if (!m_bDragging || !m_pDragImage) return;
    const QPoint screenPoint = m_list->viewport()->mapToGlobal(point);
    m_pDragImage->moveTo(screenPoint);
    CFoldersView *folders = CFoldersView::instance();
    if (!folders) return;
    // Outside the folder list the last highlighted row stays the target.
    const std::optional<int> row = folders->dropRowAt(screenPoint);
    if (!row) return;
    // Drawn again only when the target changes: a move along the same row changes nothing.
    if (*row == m_nDropTarget) return;
    if (*row != kNoRow) folders->setDropHilite(*row, true);
    if (m_nDropTarget != kNoRow) folders->setDropHilite(m_nDropTarget, false);
    m_nDropTarget = *row;
    folders->redrawRows();
}

void CHeadersView::OnLButtonUp(QPoint) {
    if (!m_bDragging) return;
    if (!m_pDragImage) return; // cancelled: the context menu that follows ends the drag
    m_bDragging = false;
    endDragPicture();
    clearDropHilite();
    // The moves act on the rows selected now, with all their checks and questions.
    switch (std::exchange(m_nDropTarget, kNoRow)) {
    case 0:
        OnMoveToNew();
        break;
    case 1:
        tell(this, "Can't Move Emails Into Good Folder");
        break;
    case 2:
        tell(this, "Can't Move Emails Into Bad Folder");
        moveToStoreBad();
        break;
    case 3:
        moveToStoreGood();
        break;
    case 4:
        moveToStoreBad();
        break;
    case 5:
        OnMoveToTrash();
        break;
    default:
        break;
    }
}

void CHeadersView::OnRButtonDown(QPoint) {
    if (!m_bDragging) return;
    endDragPicture();
    if (m_nDropTarget != kNoRow) {
        if (CFoldersView *folders = CFoldersView::instance()) {
            folders->setDropHilite(m_nDropTarget, false);
            folders->redrawRows();
        }
    }
    m_nDropTarget = kNoRow;
    // m_bDragging stays set: the context menu of this right click opens nothing.
}

void CHeadersView::OnContextMenu(QPoint screenPoint) {
    if (m_bDragging) {
        m_bDragging = false;
        return;
    }
    m_contextMenu->popup(screenPoint);
}

void CHeadersView::endDragPicture() {
    m_list->viewport()->releaseMouse();
    m_pDragImage.reset();
}

void CHeadersView::clearDropHilite() {
    CFoldersView *folders = CFoldersView::instance();
    if (!folders) return;
    if (m_nDropTarget != kNoRow)
        folders->setDropHilite(m_nDropTarget, false);
    else
        for (int row = 0; row < folders->listControl()->topLevelItemCount(); ++row)
            folders->setDropHilite(row, false);
    folders->redrawRows();
}

void CHeadersView::createContextMenu() {
    m_contextMenu = new QMenu(QStringLiteral("&Options"), this);
    m_contextMenu->setObjectName(QStringLiteral("134"));
    const std::pair<int, const char *> items[] = {{138, "Move To &New   F4"},
                                                  {135, "Move To Store &Good   F2"},
                                                  {136, "Move To Store &Bad/Spam  F3"},
                                                  {137, "Move To &Trash/Del   Del"}};
    const std::array<void (CHeadersView::*)(), 4> commands{
        &CHeadersView::OnMoveToNew, &CHeadersView::moveToStoreGood, &CHeadersView::moveToStoreBad,
        &CHeadersView::OnMoveToTrash};
    for (std::size_t i = 0; i < commands.size(); ++i) {
        QAction *action = m_contextMenu->addAction(QString::fromLatin1(items[i].second));
        action->setObjectName(QString::number(items[i].first));
        // As a posted command: it runs once the menu has closed.
        connect(action, &QAction::triggered, this, commands[i], Qt::QueuedConnection);
    }
}
