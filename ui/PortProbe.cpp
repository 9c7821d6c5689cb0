/*
 * Runs HartDll::ListPorts on a second thread with this object as its list, keeps what it inserts
 * and selects, and replays that into the real list on the caller's thread.
 */
#include "ui/PortProbe.h"

#include <chrono>

#include "serial/HartDll.h"

namespace Ui {

PortProbe::PortProbe()
    : done_(std::async(std::launch::async, [this] { HartDll::ListPorts(*this); })) {}

PortProbe::~PortProbe() {
    // The thread calls back into this object, which must outlive it.
    if (done_.valid()) done_.wait();
}

bool PortProbe::Done() const {
    return !done_.valid() || done_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

void PortProbe::ListInto(Toolkit::ListControl& list) {
    // get() rethrows what the probe threw and leaves done_ invalid, so a later call lists again
    // without waiting.
    if (done_.valid()) done_.get();
    for (const auto& [position, text] : items_) list.InsertItem(position, text);
    if (selected_ >= 0) list.SelectItem(selected_);
}

void PortProbe::InsertItem(int position, std::string_view text) {
    items_.emplace_back(position, std::string(text));
}

void PortProbe::SelectItem(int position) { selected_ = position; }

}  // namespace Ui
