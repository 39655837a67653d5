/*
 * Gives the abstract window interface its defaulted virtual destructor, defined out of line.
 */
#include "common/EndableWindow.h"

EndableWindow::~EndableWindow() = default;
