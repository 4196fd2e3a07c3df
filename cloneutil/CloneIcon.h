#pragma once

#include <QIcon>

/// The program's icon: an envelope with its copy behind it.
QIcon cloneIcon();
