// The form's editable combo box: made as Qt's own QComboBox::setEditable makes
// one, in every style, though without the completer the box drops at once.
#include <QAbstractItemView>
#include <QApplication>
#include <QBoxLayout>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include "ui/Widgets.h"

namespace {

// What a box's set-up decides: its own settings, its line edit's and those of
// the popup list and of the frame around it.
QStringList Description(QComboBox& box) {
    // Each setting becomes one "name: value" string, and the order of the calls below is the order
    // of the list, so two boxes set up alike give equal lists and a mismatch names the setting
    // that differs.
    QStringList lines;
    // Enum values and booleans go through arg() as numbers: a policy appears as its integer, true
    // as 1.
    const auto add = [&lines](const char* what, const auto& value) {
        lines << QStringLiteral("%1: %2").arg(QLatin1String(what)).arg(value);
    };
    // Both boxes get the same size, since the line edit's geometry read below follows from it.
    box.resize(120, 24);
    add("editable", box.isEditable());
    add("focus policy", box.focusPolicy());
    add("size hint",
        QStringLiteral("%1x%2").arg(box.sizeHint().width()).arg(box.sizeHint().height()));
    add("minimum size hint", QStringLiteral("%1x%2")
                                 .arg(box.minimumSizeHint().width())
                                 .arg(box.minimumSizeHint().height()));
    add("input method", box.testAttribute(Qt::WA_InputMethodEnabled));
    // Only an editable box has a line edit; for any other this is null and the next lines would
    // crash.
    QLineEdit* edit = box.lineEdit();
    add("line edit frame", edit->hasFrame());
    add("line edit menu", edit->contextMenuPolicy());
    // Compared with the box itself rather than recorded as a pointer, which would differ between
    // two equal boxes.
    add("line edit focus proxy", edit->focusProxy() == &box);
    add("line edit completer", edit->completer() != nullptr);
    add("line edit geometry", QStringLiteral("%1,%2 %3x%4")
                                  .arg(edit->x())
                                  .arg(edit->y())
                                  .arg(edit->width())
                                  .arg(edit->height()));
    add("line edit direction", edit->layoutDirection());
    // Asking for the view makes Qt build the popup around it if there is none yet, so its frame
    // and layout can be read without opening the list.
    QAbstractItemView* view = box.view();
    add("delegate", QLatin1String(box.itemDelegate()->metaObject()->className()));
    add("vertical scroll bar", view->verticalScrollBarPolicy());
    add("horizontal scroll bar", view->horizontalScrollBarPolicy());
    add("mouse tracking", view->hasMouseTracking());
    add("selection", view->selectionMode());
    auto* popup = qobject_cast<QFrame*>(view->parentWidget());
    add("popup frame style", popup->frameStyle());
    add("popup line width", popup->lineWidth());
    add("popup direction", popup->layoutDirection());
    auto* layout = qobject_cast<QBoxLayout*>(popup->layout());
    // Walks the popup's layout from first to last, so the order of its parts counts too. A spacer
    // 4 pixels high gives "popup spacer: 4", a widget gives its class name.
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->spacerItem() != nullptr)
            add("popup spacer", item->spacerItem()->sizeHint().height());
        else if (item->widget() != nullptr)
            add("popup part", QLatin1String(item->widget()->metaObject()->className()));
    }
    return lines;
}

}  // namespace

class ComboBoxTest : public QObject {
    Q_OBJECT

  private slots:
    void madeAsQtMakesAnEditableBox_data() {
        QTest::addColumn<QString>("style");
        // One row per style this Qt installation offers, so the number of runs depends on the
        // machine.
        for (const QString& style : QStyleFactory::keys())
            QTest::newRow(qPrintable(style)) << style;
    }
    void madeAsQtMakesAnEditableBox() {
        QFETCH(QString, style);
        const QString before = QApplication::style()->name();
        // Set before either box exists, so that both are constructed and described under the style
        // being tested.
        QApplication::setStyle(style);
        QWidget parent;
        QComboBox reference(&parent);
        // This creates the line edit together with its default completer, so setCompleter(nullptr)
        // has to come after it.
        reference.setEditable(true);
        reference.setInsertPolicy(QComboBox::NoInsert);
        reference.setCompleter(nullptr);
        Ui::ComboBox box(&parent);
        const QStringList expected = Description(reference);
        const QStringList made = Description(box);
        // Restored before the comparison, because a failing QCOMPARE returns at once and would
        // leave this style on for the next row.
        QApplication::setStyle(before);
        QCOMPARE(made, expected);
    }
};

QTEST_MAIN(ComboBoxTest)
#include "combo_box_test.moc"
