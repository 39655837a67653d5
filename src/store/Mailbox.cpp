/*
 * Defines the out-of-line virtual destructor of the abstract Mailbox interface.
 */
#include "store/Mailbox.h"

Mailbox::~Mailbox() = default;
