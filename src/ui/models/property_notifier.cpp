#include "ui/models/property_notifier.h"

#include <QList>
#include <QMetaMethod>
#include <QMetaProperty>

namespace kelvra {

int PropertyNotifier::indexOf(const char* property) const
{
    const int index = m_model.metaObject()->indexOfProperty(property);
    Q_ASSERT_X(index >= 0, "PropertyNotifier::watched", property);
    return index;
}

void PropertyNotifier::recheck()
{
    const QMetaObject* meta = m_model.metaObject();
    QList<QMetaMethod> changed;
    // The keys first: a getter may read another property for the first time, which adds it.
    QList<int> indexes;
    for (const auto& [index, value] : m_shown) indexes.append(index);
    for (const int index : std::as_const(indexes)) {
        const QMetaProperty property = meta->property(index);
        QVariant now = property.read(&m_model);
        QVariant& shown = m_shown.at(index);
        if (now == shown) continue;
        shown = std::move(now);
        if (!changed.contains(property.notifySignal())) changed.append(property.notifySignal());
    }
    // Every value is up to date before the first signal, so a handler that changes a setting in
    // turn sees (and rechecks against) the new values.
    for (const QMetaMethod& signal : changed) signal.invoke(&m_model, Qt::DirectConnection);
}

} // namespace kelvra
