// The probe of the ports that can be opened (HartDll::ListPorts), run on a
// thread of its own: it opens COM1..COM30 in turn and looks, for each port
// that is there, for other processes that have it open, which takes a while.
// The start-up probes so while the window is built; 刷新串口列表 probes so while
// the window's events go on.
#pragma once

#include <future>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/Toolkit.h"

namespace Ui {

// Nothing else may use the serial driver until the probe has ended.
class PortProbe final : public Toolkit::ListControl {
  public:
    PortProbe();
    ~PortProbe() override;
    PortProbe(const PortProbe&) = delete;
    PortProbe& operator=(const PortProbe&) = delete;

    // Whether the probe has ended.
    bool Done() const;
    // Lists what the probe found in `list`, as HartDll::ListPorts would have,
    // once the probe has ended (waits for it).
    void ListInto(Toolkit::ListControl& list);

  private:
    void InsertItem(int position, std::string_view text) override;
    void SelectItem(int position) override;

    std::vector<std::pair<int, std::string>> items_;
    int selected_ = -1;
    std::future<void> done_;  // last: the probe starts once the rest is there
};

}  // namespace Ui
