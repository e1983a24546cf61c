#pragma once

// Sizes the global thread pool (and with it every side-by-side work and the transforms' threads)
// to the processors this process may run on: a program held to two cores (by its affinity, a
// container) keeps as many workers, so that they never outnumber the cores and crowd out the GUI
// thread, and one held to one core has a pool of one thread. Where the system does not tell, the
// pool keeps its size. Returns the pool's size.
int fitThreadPoolToProcessors();
