#pragma once

#include <QObject>
#include <QVariant>

#include <map>

namespace kelvra {

// Emits a view model's change signals for exactly the properties whose values changed, for a model
// whose sources only say that something changed (SettingsStore::configChanged, AppState::changed).
//
// Each getter hands its value through watched(), which remembers the first value read. After any
// change of a source the model calls recheck(): it reads every remembered property again through
// the meta-object and emits, once each, the notify signals of those whose values now differ (a
// signal shared by a small group of properties fires when any of them changed). Signals go out in
// the order their properties are declared: a picker's entries are declared before its selected row,
// so the picker has its new entries when it is told the row.
//
// A property nothing has read is never computed, so a window that was never opened costs nothing;
// one that was opened costs one read of each of its values per change. Main thread only.
class PropertyNotifier {
public:
    explicit PropertyNotifier(QObject& model) : m_model(model) {}

    // For the getter of `property` (its name in Q_PROPERTY): returns `value`, remembered when the
    // property is read for the first time.
    template <typename T>
    T watched(const char* property, T value) const
    {
        const int index = indexOf(property);
        if (!m_shown.contains(index)) m_shown.emplace(index, QVariant::fromValue(value));
        return value;
    }

    void recheck();

private:
    int indexOf(const char* property) const;

    QObject& m_model;
    // Property index → the value last read or rechecked.
    mutable std::map<int, QVariant> m_shown;
};

} // namespace kelvra
