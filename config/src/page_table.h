// The page classes the sheet can hold, by class name. A page plugs in by its
// line in the table (page_table.cpp): its class name, the caption shown until
// it exists, and the function that makes it with (user handle, reserved).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "QELClient.h"
#include "qel/ui/sheet.h"

namespace qel::config {

using PageFactory = std::unique_ptr<ui::PropertyPage> (*)(DVR_USER_HANDLE user, uint32_t reserved);

struct PageClass {
  const char* name;
  const char* caption;
  PageFactory make;  // null until the page exists
};

template <class Page>
std::unique_ptr<ui::PropertyPage> MakePage(DVR_USER_HANDLE user, uint32_t reserved) {
  return std::make_unique<Page>(user, reserved);
}

const PageClass* FindPageClass(const std::string& name);
// Every page class of the table, in its order.
std::vector<const PageClass*> PageClasses();

// Makes the page of a class; a class without a page yet gets an empty page
// with its caption, so that page indices stay as the tree expects them.
std::unique_ptr<ui::PropertyPage> CreatePage(const std::string& name, DVR_USER_HANDLE user, uint32_t reserved);

}  // namespace qel::config
