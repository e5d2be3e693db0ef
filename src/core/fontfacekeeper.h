#pragma once

// Qt 6.4 keeps its font faces in a cache per thread but shares the engines built on them with the
// scene graph's render thread. When adding a font clears the GUI thread's engine cache, an engine
// that only a render node still holds dies on the render thread and frees its face there, leaving
// the GUI thread's cache pointing at freed memory: the next text in that face crashes the player.
// Called on the GUI thread right before every font is added, this keeps one engine of each face in
// use alive for the life of the process, so no face can die while the GUI thread's cache names it.
void keepFontFacesInUse();
