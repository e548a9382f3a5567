// app.h -- the editor's start-up, main loop and shut-down steps, called in order by main.
#pragma once

// Prints the key help.
void printControls();
