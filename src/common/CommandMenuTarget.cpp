/*
 * Defines the interface's virtual destructor out of line.
 */
#include "common/CommandMenuTarget.h"

CommandMenuTarget::~CommandMenuTarget() = default;
