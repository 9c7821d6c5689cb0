#include "ui/Resources.h"

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

// Q_INIT_RESOURCE names functions of the global namespace.
static void InitUiResources() {
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(qt_translations);
}

namespace Ui {

void InitResources() {
    static const bool initialised = (InitUiResources(), true);
    (void)initialised;
}

bool LoadQtTranslation() {
    InitResources();
    static QTranslator* installed = nullptr;
    if (installed != nullptr) return true;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QString::fromLatin1(kQtTranslationResource)) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    installed = translator;
    return true;
}

}  // namespace Ui
