// Placeholder until this library has its sources.
