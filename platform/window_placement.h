#pragma once

class QWidget;

namespace lumeno {

// Moves a top-level window so that its client area is centred in the
// available area of its screen; its size stays as it is.
void centreOnScreen(QWidget *window);

} // namespace lumeno
