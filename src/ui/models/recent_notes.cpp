/*
 * Keeps a list model filled from AppState, refreshed on each state or limit change.
 */
#include "ui/models/recent_notes.h"

#include "app/app_state.h"

namespace kelvra {

RecentNotes::RecentNotes(AppState& state, int limit, QObject* parent) : QObject(parent), m_state(state), m_limit(limit)
{
    connect(&m_state, &AppState::changed, this, &RecentNotes::update);
    update();
}

void RecentNotes::setLimit(int limit)
{
    if (limit != m_limit) {
        m_limit = limit;
        update();
        Q_EMIT limitChanged();
    }
}

void RecentNotes::update()
{
    // mid() takes a length of -1 as the whole rest of the list, so a negative limit is raised to
    // 0.
    m_model.setNotes(m_state.recentNotes().mid(0, std::max(0, m_limit)));
}

} // namespace kelvra
