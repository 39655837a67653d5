/*
 * Defines the transfer-owner interface's default virtual destructor out of line.
 */
#include "transfer/TransferOwner.h"

TransferOwner::~TransferOwner() = default;
