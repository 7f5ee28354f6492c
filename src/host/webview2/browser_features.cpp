#include "host/webview2/browser_features.hpp"

#include <vector>

#include "host/webview2/menu_rules.hpp"
#include "os/win32.hpp"

namespace velko::host::webview2 {
namespace {

// The first failure of the calls given to it, or S_OK; later calls are still made.
class FirstFailure {
 public:
  FirstFailure& operator<<(HRESULT result) {
    if (SUCCEEDED(result_)) result_ = result;
    return *this;
  }
  HRESULT result() const { return result_; }

 private:
  HRESULT result_ = S_OK;
};

std::string name_of(ICoreWebView2ContextMenuItem* item) {
  CoTaskString name;
  return SUCCEEDED(item->get_Name(name.put())) ? os::narrow(name.get()) : std::string();
}

// Takes out of `items` what menu_item_role drops; a submenu is pruned the same way, unless it
// is kept whole, and goes when nothing is left of it. An item that cannot be read goes.
HRESULT prune_menu(ICoreWebView2ContextMenuItemCollection* items, DeveloperTools tools) {
  UINT32 count = 0;
  if (HRESULT result = items->get_Count(&count); FAILED(result)) return result;
  std::vector<MenuItemRole> roles(count, MenuItemRole::kDrop);
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<ICoreWebView2ContextMenuItem> item;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    if (FAILED(items->GetValueAtIndex(i, &item)) || !item || FAILED(item->get_Kind(&kind))) continue;
    const std::string name = name_of(item.Get());
    roles[i] = menu_item_role(name, kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR, tools);
    if (kind != COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU || roles[i] != MenuItemRole::kKeep ||
        keeps_whole_submenu(name)) {
      continue;
    }
    ComPtr<ICoreWebView2ContextMenuItemCollection> children;
    UINT32 left = 0;
    if (FAILED(item->get_Children(&children)) || !children || FAILED(prune_menu(children.Get(), tools)) ||
        FAILED(children->get_Count(&left)) || left == 0) {
      roles[i] = MenuItemRole::kDrop;
    }
  }
  std::vector<bool> keep(count, false);
  for (std::size_t position : kept_menu_items(roles)) keep[position] = true;
  // From the end, so that the positions still to remove stay where they were.
  for (UINT32 i = count; i-- > 0;) {
    if (HRESULT result = keep[i] ? S_OK : items->RemoveValueAtIndex(i); FAILED(result)) return result;
  }
  return S_OK;
}

}  // namespace

HRESULT restrict_settings(ICoreWebView2* webview, DeveloperTools tools) {
  ComPtr<ICoreWebView2Settings> settings;
  if (HRESULT result = webview->get_Settings(&settings); FAILED(result)) return result;
  auto settings3 = query<ICoreWebView2Settings3>(settings.Get(), IID_ICoreWebView2Settings3);
  auto settings4 = query<ICoreWebView2Settings4>(settings.Get(), IID_ICoreWebView2Settings4);
  auto settings5 = query<ICoreWebView2Settings5>(settings.Get(), IID_ICoreWebView2Settings5);
  auto settings6 = query<ICoreWebView2Settings6>(settings.Get(), IID_ICoreWebView2Settings6);
  if (!settings3 || !settings4 || !settings5 || !settings6) return E_NOINTERFACE;
  FirstFailure outcome;
  outcome << settings->put_AreDevToolsEnabled(tools == DeveloperTools::kOn)
          // The menu stays for editing; guard_context_menus takes the rest out of it.
          << settings->put_AreDefaultContextMenusEnabled(TRUE) << settings->put_IsStatusBarEnabled(FALSE)
          << settings->put_IsZoomControlEnabled(FALSE)
          << settings->put_AreHostObjectsAllowed(FALSE)
          // Reload, print, find, zoom, history and the developer tools' keys; the editing keys
          // (cut, copy, paste, select all, undo) are no browser keys and keep working.
          << settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE)
          // What one voter types must not be offered to the next on a shared machine.
          << settings4->put_IsGeneralAutofillEnabled(FALSE) << settings4->put_IsPasswordAutosaveEnabled(FALSE)
          << settings5->put_IsPinchZoomEnabled(FALSE) << settings6->put_IsSwipeNavigationEnabled(FALSE);
  return outcome.result();
}

HRESULT guard_context_menus(ICoreWebView2* webview, DeveloperTools tools) {
  auto webview11 = query<ICoreWebView2_11>(webview, IID_ICoreWebView2_11);
  if (!webview11) return E_NOINTERFACE;
  EventRegistrationToken token{};
  return webview11->add_ContextMenuRequested(
      make_handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                   ICoreWebView2ContextMenuRequestedEventArgs*>(
          IID_ICoreWebView2ContextMenuRequestedEventHandler,
          [tools](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
            ComPtr<ICoreWebView2ContextMenuItemCollection> items;
            UINT32 left = 0;
            bool shown = false;
            try {
              shown = SUCCEEDED(args->get_MenuItems(&items)) && items && SUCCEEDED(prune_menu(items.Get(), tools)) &&
                      SUCCEEDED(items->get_Count(&left)) && left > 0;
            } catch (...) {
              // Out of memory, half pruned: no menu.
            }
            // Handled with no command chosen: no menu at all.
            if (!shown) args->put_Handled(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
}

HRESULT guard_permissions(ICoreWebView2* webview) {
  EventRegistrationToken token{};
  // Raised for the requests of frames too, once their own event (ICoreWebView2Frame3) has
  // passed them on, which nothing of ours stops.
  return webview->add_PermissionRequested(make_handler<ICoreWebView2PermissionRequestedEventHandler, ICoreWebView2*,
                                                       ICoreWebView2PermissionRequestedEventArgs*>(
                                              IID_ICoreWebView2PermissionRequestedEventHandler,
                                              [](ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs* args) {
                                                if (auto args3 = query<ICoreWebView2PermissionRequestedEventArgs3>(
                                                        args, IID_ICoreWebView2PermissionRequestedEventArgs3)) {
                                                  args3->put_SavesInProfile(FALSE);
                                                }
                                                args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
                                                return S_OK;
                                              })
                                              .Get(),
                                          &token);
}

HRESULT guard_external_schemes(ICoreWebView2* webview) {
  auto webview18 = query<ICoreWebView2_18>(webview, IID_ICoreWebView2_18);
  if (!webview18) return E_NOINTERFACE;
  EventRegistrationToken token{};
  // Cancelled: neither the runtime's question nor the program it would start.
  return webview18->add_LaunchingExternalUriScheme(
      make_handler<ICoreWebView2LaunchingExternalUriSchemeEventHandler, ICoreWebView2*,
                   ICoreWebView2LaunchingExternalUriSchemeEventArgs*>(
          IID_ICoreWebView2LaunchingExternalUriSchemeEventHandler,
          [](ICoreWebView2*, ICoreWebView2LaunchingExternalUriSchemeEventArgs* args) {
            args->put_Cancel(TRUE);
            return S_OK;
          })
          .Get(),
      &token);
}

HRESULT open_developer_tools_on_keys(ICoreWebView2Controller* controller) {
  EventRegistrationToken token{};
  return controller->add_AcceleratorKeyPressed(
      make_handler<ICoreWebView2AcceleratorKeyPressedEventHandler, ICoreWebView2Controller*,
                   ICoreWebView2AcceleratorKeyPressedEventArgs*>(
          IID_ICoreWebView2AcceleratorKeyPressedEventHandler,
          [](ICoreWebView2Controller* sender, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
            COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
            UINT key = 0;
            if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&key))) return S_OK;
            if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN) return S_OK;
            const bool control = GetKeyState(VK_CONTROL) < 0, shift = GetKeyState(VK_SHIFT) < 0,
                       alt = GetKeyState(VK_MENU) < 0;
            ComPtr<ICoreWebView2> webview;
            if (!opens_developer_tools(key, control, shift, alt) || FAILED(sender->get_CoreWebView2(&webview))) {
              return S_OK;
            }
            args->put_Handled(TRUE);
            webview->OpenDevToolsWindow();
            return S_OK;
          })
          .Get(),
      &token);
}

}  // namespace velko::host::webview2
