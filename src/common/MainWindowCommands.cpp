/*
 * Defines the check-timer interface's defaulted virtual destructor out of line.
 */
#include "common/MainWindowCommands.h"

CheckTimerControl::~CheckTimerControl() = default;
