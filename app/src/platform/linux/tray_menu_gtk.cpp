/*
 * Builds a GTK menu with a first item, a submenu and a last item, and reports the id of an item
 * when it is activated. The items go through addItem, which files each by id so that activateItem
 * can trigger it as a click would. setSubmenu replaces the submenu's entries and leaves the rest
 * of the menu alone.
 */
#include "tray_menu_gtk.h"

namespace hx::platform {

namespace {

constexpr const char* kItemIdKey = "halvex-item-id";

}  // namespace

MenuTray::MenuTray(const TrayOptions& options) : onMenuActivated_(options.onMenuActivated) {
  menu_ = GTK_MENU(gtk_menu_new());
  // This reference keeps menu_ valid through the destroy in the destructor, until the unref there.
  g_object_ref_sink(menu_);
  firstItem_ = addItem(GTK_MENU_SHELL(menu_), options.firstItem);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
  connectItem_ = gtk_menu_item_new_with_label(options.submenuText.c_str());
  submenu_ = GTK_MENU(gtk_menu_new());
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(connectItem_), GTK_WIDGET(submenu_));
  // Greyed out until setSubmenu is called with enabled true.
  gtk_widget_set_sensitive(connectItem_, FALSE);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), connectItem_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu_), gtk_separator_menu_item_new());
  addItem(GTK_MENU_SHELL(menu_), options.lastItem);
  gtk_widget_show_all(GTK_WIDGET(menu_));
}

MenuTray::~MenuTray() {
  gtk_widget_destroy(GTK_WIDGET(menu_));
  g_object_unref(menu_);
}

void MenuTray::setSubmenu(const std::vector<TrayItem>& items, bool enabled) {
  // items_ holds the first and last items too, so the parent decides which to destroy. The entry
  // goes with its widget, or activateItem would find a destroyed one.
  for (auto it = items_.begin(); it != items_.end();) {
    if (gtk_widget_get_parent(it->second) == GTK_WIDGET(submenu_)) {
      gtk_widget_destroy(it->second);
      it = items_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& item : items)
    addItem(GTK_MENU_SHELL(submenu_), item);
  gtk_widget_show_all(GTK_WIDGET(submenu_));
  gtk_widget_set_sensitive(connectItem_, enabled);
}

void MenuTray::activateItem(std::string_view itemId) {
  const auto found = items_.find(std::string(itemId));
  if (found == items_.end() || !gtk_widget_is_sensitive(found->second))
    return;
  // A submenu is attached to its item, not parented by it, so its item's state is asked separately.
  if (gtk_widget_get_parent(found->second) == GTK_WIDGET(submenu_) && !gtk_widget_is_sensitive(connectItem_))
    return;
  gtk_menu_item_activate(GTK_MENU_ITEM(found->second));
}

GtkWidget* MenuTray::addItem(GtkMenuShell* shell, const TrayItem& item) {
  GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
  gtk_widget_set_sensitive(widget, item.enabled);
  // The widget owns this copy of the id and frees it when it goes.
  g_object_set_data_full(G_OBJECT(widget), kItemIdKey, g_strdup(item.id.c_str()), g_free);
  g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* menuItem, gpointer self) {
                     auto* tray = static_cast<MenuTray*>(self);
                     const auto* id =
                         static_cast<const char*>(g_object_get_data(G_OBJECT(menuItem), kItemIdKey));
                     // The id becomes a std::string for the call, so it survives a callback that
                     // replaces the submenu and destroys this item.
                     if (id != nullptr && tray->onMenuActivated_)
                       tray->onMenuActivated_(id);
                   }),
                   this);
  gtk_menu_shell_append(shell, widget);
  items_[item.id] = widget;
  return widget;
}

}  // namespace hx::platform
