// The Load File button's icon: a 32 x 32 folder with a down arrow, drawn here.
#pragma once

#include <QIcon>
#include <QImage>

namespace isp::window {

QImage loadFileIconImage();  // 32 x 32, transparent background
QIcon loadFileIcon();

}  // namespace isp::window
