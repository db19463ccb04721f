// Placeholder: the export table is built by the foundation work.
