// The position dialog.
#include "dlg_show_pos.h"

namespace qel::config {

CDlgShowPos::CDlgShowPos() : ui::Dialog(nullptr) {}

}  // namespace qel::config
