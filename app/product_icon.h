// The product icon, drawn rather than shipped so that it scales cleanly.
#pragma once

#include <QPixmap>

QPixmap ProductIcon(int size);
