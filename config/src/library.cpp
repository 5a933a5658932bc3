// The shared library QELConfig: the exports and everything behind them come
// from the QELConfigCore archive, linked in whole.
