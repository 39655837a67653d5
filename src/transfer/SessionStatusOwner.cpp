/*
 * Defines the status-owner interface's default virtual destructor out of line.
 */
#include "transfer/SessionStatusOwner.h"

SessionStatusOwner::~SessionStatusOwner() = default;
