/*
 * Keeps fifteen setting slots, numbered 1 to 15 over a zero-based array. Any valid set marks the
 * whole array filled, and clear empties every slot and the mark.
 */
#include "common/UserSettings.h"

UserSettings UserInfo;

QVariant UserSettings::at(int slot) const
{
    // Before the first set, or for a slot outside 1 to 15, reads give an invalid QVariant, so text
    // is empty, flag false and number 0.
    if (!m_filled || slot < 1 || slot > SlotCount)
        return {};
    return m_slots[static_cast<size_t>(slot - 1)];
}

void UserSettings::set(int slot, const QVariant& value)
{
    if (slot < 1 || slot > SlotCount)
        return;
    m_filled = true;
    m_slots[static_cast<size_t>(slot - 1)] = value;
}

void UserSettings::clear()
{
    m_slots = {};
    m_filled = false;
}
