// zerbanttc.wcx is the core library linked whole; this unit only gives the target a source.
