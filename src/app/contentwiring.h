#pragma once

// Offers every content view to the registry and hands the media view its players: done once at start-up,
// before the main screen builds its first view.
void registerContentViews();
