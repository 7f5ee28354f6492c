// The context menu the runtime offers (ContextMenuRequested): its items, which the host may
// remove, reorder or disable, and what was right-clicked.
#pragma once

#include <string>
#include <vector>

#include "standin.hpp"
#include "stubs.hpp"

namespace standin {

class ContextMenuItemList;

// One command entry of the menu. The data fields are public, so the list can log name_ and the
// code that raises the event can read enabled_ and checked_ back once the host has changed them.
class ContextMenuItem final : public Object<Stub_ICoreWebView2ContextMenuItem> {
 public:
  ContextMenuItem(std::wstring name, std::wstring label, INT32 command)
      : Object("ContextMenuItem", {&IID_ICoreWebView2ContextMenuItem}),
        name_(std::move(name)),
        label_(std::move(label)),
        command_(command) {}
  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* v) override { return co_string(name_, v); }
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* v) override { return co_string(label_, v); }
  // The comma expression first stores the value through v and then yields S_OK, so a null v gives
  // E_POINTER and nothing is written. The other value getters use the same form.
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* v) override { return v ? (*v = command_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* v) override { return co_string(L"", v); }
  HRESULT STDMETHODCALLTYPE get_Icon(IStream** v) override { return v ? (*v = nullptr, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* v) override {
    return v ? (*v = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND, S_OK) : E_POINTER;
  }
  // Stores the host's choice and logs it under the item's name, so a test can tell from the log
  // which entry was disabled. put_IsChecked stores its value without logging.
  HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL v) override {
    STANDIN_ON_UI_THREAD("ContextMenuItem::put_IsEnabled");
    log("  ContextMenuItem " + narrow(name_) + " put_IsEnabled(" + yes_no(v) + ")");
    enabled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* v) override { return v ? (*v = enabled_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL v) override {
    checked_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* v) override { return v ? (*v = checked_, S_OK) : E_POINTER; }
  // The stand-in's items have no submenus.
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** v) override;
  HRESULT STDMETHODCALLTYPE add_CustomItemSelected(ICoreWebView2CustomItemSelectedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return selected_.add(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken t) override { return selected_.remove(t); }
  std::wstring name_, label_;
  INT32 command_;
  // An item starts enabled and unchecked, so a host that changes nothing leaves it usable.
  BOOL enabled_ = TRUE, checked_ = FALSE;

 private:
  Handlers<ICoreWebView2CustomItemSelectedEventHandler> selected_{"CustomItemSelected"};
};

// The menu as the host sees it: the order of items_ is the order of the entries. Each entry is
// held by a ComPtr, so an item taken out of the list lives on while somebody else still has a
// reference to it.
class ContextMenuItemList final : public Object<Stub_ICoreWebView2ContextMenuItemCollection> {
 public:
  ContextMenuItemList() : Object("ContextMenuItemCollection", {&IID_ICoreWebView2ContextMenuItemCollection}) {}
  HRESULT STDMETHODCALLTYPE get_Count(UINT32* v) override { return v ? (*v = static_cast<UINT32>(items_.size()), S_OK) : E_POINTER; }
  // The pointer is checked before the index, and *v is left untouched when either check fails.
  // Valid indexes run from 0 to size - 1: with three items, index 3 gives E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem** v) override {
    if (!v) return E_POINTER;
    if (index >= items_.size()) return E_INVALIDARG;
    *v = items_[index].Get();
    (*v)->AddRef();
    // The AddRef above gives the caller a reference of its own, which the caller must release;
    // without it that release would take away the list's reference.
    return S_OK;
  }
  // Later items move down by one after a removal. Removing index 1 from [a, b, c] leaves c at
  // index 1, so a loop that removes entries must not advance past the index it has just removed,
  // or must run from the end.
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override {
    STANDIN_ON_UI_THREAD("ContextMenuItemCollection::RemoveValueAtIndex");
    if (index >= items_.size()) return E_INVALIDARG;
    // Logged before the erase, because the erase may drop the last reference to the item whose
    // name is printed.
    log("  ContextMenuItemCollection RemoveValueAtIndex " + std::to_string(index) + " (" + narrow(items_[index]->name_) + ")");
    items_.erase(items_.begin() + index);
    return S_OK;
  }
  // Puts an item before the one now at the index. An index equal to the size is accepted and
  // appends: with two items, 2 is valid and 3 is not.
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index, ICoreWebView2ContextMenuItem* item) override {
    STANDIN_ON_UI_THREAD("ContextMenuItemCollection::InsertValueAtIndex");
    // The list stores the concrete class, so an object of any other implementation gives null here
    // and is refused with E_INVALIDARG, as is a null item.
    auto* ours = dynamic_cast<ContextMenuItem*>(item);
    if (!ours || index > items_.size()) return E_INVALIDARG;
    log("  ContextMenuItemCollection InsertValueAtIndex " + std::to_string(index) + " (" + narrow(ours->name_) + ")");
    items_.insert(items_.begin() + index, ComPtr<ContextMenuItem>(ours));
    return S_OK;
  }
  std::vector<ComPtr<ContextMenuItem>> items_;
};

// Defined after ContextMenuItemList because creating one needs the complete type. Each call makes
// a new empty list, so something inserted into one result does not show up in the next.
inline HRESULT ContextMenuItem::get_Children(ICoreWebView2ContextMenuItemCollection** v) {
  if (!v) return E_POINTER;
  *v = new ContextMenuItemList();
  return S_OK;
}

// Describes what was right-clicked. Most answers are worked out from the few values given at
// construction: an empty frame_ means the main frame, an empty link_ means no link, and kind_
// decides whether there is an image source or a selection.
class ContextMenuTarget final : public Object<Stub_ICoreWebView2ContextMenuTarget> {
 public:
  ContextMenuTarget(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND kind, bool editable, std::wstring page, std::wstring frame,
                    std::wstring link)
      : Object("ContextMenuTarget", {&IID_ICoreWebView2ContextMenuTarget}),
        kind_(kind),
        editable_(editable),
        page_(std::move(page)),
        frame_(std::move(frame)),
        link_(std::move(link)) {}
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* v) override { return v ? (*v = kind_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* v) override { return v ? (*v = editable_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* v) override {
    return v ? (*v = frame_.empty(), S_OK) : E_POINTER;
  }
  HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* v) override { return co_string(page_, v); }
  // In the main frame, where frame_ is empty, the frame's address is the page's own address.
  HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* v) override { return co_string(frame_.empty() ? page_ : frame_, v); }
  HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* v) override { return v ? (*v = !link_.empty(), S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* v) override { return co_string(link_, v); }
  HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* v) override { return v ? (*v = !link_.empty(), S_OK) : E_POINTER; }
  // The link text is a fixed string whenever a link is present, so get_HasLinkText and
  // get_HasLinkUri agree.
  HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* v) override { return co_string(link_.empty() ? L"" : L"a link", v); }
  HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* v) override {
    return v ? (*v = kind_ == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE, S_OK) : E_POINTER;
  }
  // link_ serves as the source address too; get_HasSourceUri, which looks at kind_ alone, tells
  // whether it applies.
  HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* v) override { return co_string(link_, v); }
  HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* v) override {
    return v ? (*v = kind_ == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT, S_OK) : E_POINTER;
  }
  // Returned for every kind of target, so a caller has to ask get_HasSelection first.
  HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* v) override { return co_string(L"selected text", v); }
  COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND kind_;
  BOOL editable_;
  std::wstring page_, frame_, link_;
};

// Carries the menu and its target to the handlers and records their decision. The setters act on
// nothing themselves: selected_, handled_ and the edited items_ are there for the outcome that
// runs once the event has settled.
class ContextMenuArgs final : public Object<Stub_ICoreWebView2ContextMenuRequestedEventArgs>, public Deferrable {
 public:
  ContextMenuArgs(ComPtr<ContextMenuItemList> items, ComPtr<ContextMenuTarget> target)
      : Object("ContextMenuRequestedEventArgs", {&IID_ICoreWebView2ContextMenuRequestedEventArgs}),
        Deferrable("ContextMenuRequested"),
        items_(std::move(items)),
        target_(std::move(target)) {}
  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** v) override { return hand_out(items_, v); }
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** v) override { return hand_out(target_, v); }
  HRESULT STDMETHODCALLTYPE get_Location(POINT* v) override { return v ? (*v = POINT{100, 100}, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 v) override {
    STANDIN_ON_UI_THREAD("ContextMenuRequested::put_SelectedCommandId");
    log("  ContextMenuRequested put_SelectedCommandId(" + std::to_string(v) + ")");
    selected_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* v) override { return v ? (*v = selected_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    STANDIN_ON_UI_THREAD("ContextMenuRequested::put_Handled");
    log("  ContextMenuRequested put_Handled(" + yes_no(v) + ")");
    handled_ = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return v ? (*v = handled_, S_OK) : E_POINTER; }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return take_deferral(this, out); }
  ComPtr<ContextMenuItemList> items_;
  ComPtr<ContextMenuTarget> target_;
  // -1 stands until the host selects a command with put_SelectedCommandId.
  INT32 selected_ = -1;
  BOOL handled_ = FALSE;
};

}  // namespace standin
