#pragma once

// The presentation belongs to the live notes session, which produces it; the screens read it here.
#include "notes/live/live_notes_presentation.h"
