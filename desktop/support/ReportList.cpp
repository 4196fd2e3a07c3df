/*
 * Switches a tree view to flat, whole-row, multi-select rows that cannot be edited in place.
 */
#include "desktop/support/ReportList.h"

#include <QTreeView>

void setReportStyle(QTreeView *list) {
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
}
