/*
 * Works on the constant table of controls: finds a row by name, turns its place in a frame into
 * one in the client area, and prints these places as text, in the table's order.
 */
#include "ui/FormLayout.h"

namespace Ui {

const FormControl* FindControl(std::string_view name) {
    for (const FormControl& control : kFormControls)
        if (control.name == name) return &control;
    return nullptr;
}

TwipsRect ClientRect(const FormControl& control) {
    TwipsRect rect{control.left, control.top, control.width, control.height};
    // Frames have no frame of their own, so one level is added. Label9 at 240, 480 in Frame1 at
    // 120, 0 gives 360, 480.
    if (const FormControl* frame = control.frame.empty() ? nullptr : FindControl(control.frame)) {
        rect.left += frame->left;
        rect.top += frame->top;
    }
    return rect;
}

std::string LayoutText() {
    const auto line = [](std::string_view name, const TwipsRect& r) {
        return std::string(name) + ' ' + std::to_string(r.left) + ' ' + std::to_string(r.top) +
               ' ' + std::to_string(r.width) + ' ' + std::to_string(r.height) + '\n';
    };
    std::string text = line("Client", {0, 0, kClientWidth, kClientHeight});
    for (const FormControl& control : kFormControls)
        text += line(control.name, ClientRect(control));
    // Last, outside the client area: the status line below it.
    text += line("StatusBar", {0, kClientHeight, kClientWidth, kStatusHeight});
    return text;
}

}  // namespace Ui
