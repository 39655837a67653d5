#include "store/DialUpConnection.h"

// Null until the host sets it; nothing here creates or deletes it.
CINetDial* DialUpConnection = nullptr;
