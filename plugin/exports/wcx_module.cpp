// zerbanttc.wcx is the core library linked whole; this unit only gives the
// shared-library target a source of its own.
