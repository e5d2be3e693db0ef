#pragma once

// How many template element views are alive anywhere on screen (whole templates and those nested in
// playlist and schedule items); the screenshot and live-view capture read the flag derived from it.
class LiveTemplateCount {
public:
    static void incrementTemplateCount();
    // Never below zero.
    static void decrementTemplateCount();
    static bool isTemplateActive();
    static int templateCount();
    // Tests start from zero.
    static void resetForTest();
};
