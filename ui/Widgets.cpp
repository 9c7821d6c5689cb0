#include "ui/Widgets.h"

#include <QLineEdit>
#include <QPainter>

#include "serial/PortNames.h"

namespace Ui {

QString FromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ComboBox::ComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    // No inline completion: the operator's typed text stays exactly as typed.
    setCompleter(nullptr);
    connect(this, &QComboBox::activated, this, [this](int) { emit Click(); });
    connect(lineEdit(), &QLineEdit::textEdited, this, &ComboBox::OnTextEdited);
}

void ComboBox::AddItems(std::span<const std::string_view> texts) {
    for (std::string_view text : texts) addItem(FromUtf8(text));
}

void ComboBox::Select(int index) {
    if (index < 0 || index >= count()) {
        setCurrentIndex(-1);
        clearEditText();
        return;
    }
    setCurrentIndex(index);
    emit Click();
}

void ComboBox::SetTextWithoutSelection(const QString& text) {
    setCurrentIndex(-1);
    setEditText(text);
}

void ComboBox::OnTextEdited(const QString& text) {
    const int match = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (match >= 0) {
        // Typing an entry in full counts as picking it.
        const int cursor = lineEdit()->cursorPosition();
        Select(match);
        lineEdit()->setCursorPosition(cursor);
        return;
    }
    if (currentIndex() != -1) {
        // Leaving an entry: no selection, but the typed text stays.
        const int cursor = lineEdit()->cursorPosition();
        setCurrentIndex(-1);
        setEditText(text);
        lineEdit()->setCursorPosition(cursor);
    }
}

Shape::Shape(QWidget* parent) : QWidget(parent) {}

void Shape::SetFillColor(const QColor& color) {
    // Every good poll sets green again; only a change of colour repaints.
    if (color == fill_) return;
    fill_ = color;
    update();
}

void Shape::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int diameter = std::min(width(), height()) - 1;
    const QRectF circle((width() - 1 - diameter) / 2.0, (height() - 1 - diameter) / 2.0, diameter,
                        diameter);
    painter.setPen(QPen(QColor(64, 64, 64), 1));
    painter.setBrush(fill_);
    painter.drawEllipse(circle.translated(0.5, 0.5));
}

void PortListAdapter::InsertItem(int position, std::string_view text) {
    const QString entry = FromUtf8(text);
    box_.insertItem(position, entry);
    const std::int32_t number = SerialPort::PortNumberFromText(text);
    box_.setItemData(position, FromUtf8(SerialPort::DeviceDescription(number)), Qt::ToolTipRole);
}

void PortListAdapter::SelectItem(int position) { box_.Select(position); }

}  // namespace Ui
