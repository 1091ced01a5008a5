#pragma once

// Has the toolkit draw with no X shared memory that comes as a descriptor: a window grown
// once none is free would wait for ever for its new segment. Before the application object.
void PaintWithoutDescriptors();
