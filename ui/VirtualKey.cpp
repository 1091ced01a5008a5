/*
 * Turns Qt key codes into virtual-key codes; Return and Enter both give 13.
 */
#include "VirtualKey.h"

#include <Qt>

std::uint16_t VirtualKeyFromQt(int qtKey)
{
    switch (qtKey) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_F5:
        return VK_F5;
    default:
        return 0;
    }
}
