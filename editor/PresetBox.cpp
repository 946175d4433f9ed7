#include "PresetBox.h"

namespace velmora
{

void PresetBox::showPopup()
{
    auto menu = *getRootMenu();
    const int selected = getSelectedId();
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
        if (it.getItem().itemID != 0)
            it.getItem().isTicked = it.getItem().itemID == selected;
    menu.setLookAndFeel(&getLookAndFeel());
    menu.showMenuAsync(juce::PopupMenu::Options()
                           .withTargetComponent(this)
                           .withItemThatMustBeVisible(selected)
                           .withInitiallySelectedItem(selected)
                           .withMinimumWidth(getWidth())
                           .withMaximumNumColumns(1)
                           .withStandardItemHeight(getHeight()),
                       [box = juce::Component::SafePointer<PresetBox>(this)](int result)
                       {
                           if (box != nullptr)
                           {
                               box->hidePopup();
                               box->chooseFromMenu(result);
                           }
                       });
}

void PresetBox::chooseFromMenu(int itemId)
{
    if (itemId == 0)
        return;
    if (itemId == getSelectedId())
    {
        if (onChosenAgain)
            onChosenAgain();
        return;
    }
    setSelectedId(itemId, juce::sendNotificationSync);
}

} // namespace velmora
