/*
 * Takes the commands' window once into a QPointer, which get checks later.
 */
#include "common/MainWindowPointer.h"

MainWindowPointer::MainWindowPointer(MainWindowCommands* commands)
    : m_commands(commands)
    , m_window(commands ? commands->Window() : nullptr)
{
}
