#pragma once
// The look of a report-style list view: rows of columns, the whole row selected (several rows
// with Shift and Ctrl), the selection shown also without focus, no editing in place.

class QTreeView;

void setReportStyle(QTreeView *list);
