"""The benchmark report: reading the tables, the markdown, the targets and the plot."""
