# Types of the extension module. The classes report "builtins" as their
# module; tests/python/test_stub.py keeps this file and the module in step
# (names, parameters, defaults, docstrings) and type-checks a script that
# uses every class with mypy --strict.
from collections.abc import Callable, Sequence
from typing import Any, TypedDict, final

__all__ = [
    "Schema", "WorldGenerator", "DataQualityAnalyzer", "DataQualityMetrics", "OutlierPattern",
    "DataGovernanceManager", "DataGovernancePolicy", "AuditEvent", "AuditEventType",
    "PrivacyBudget",
]

# One generated row: field name to value (None, bool, int, float, str, or,
# for json fields, nested dicts and lists), keys in sorted order.
_Row = dict[str, Any]

class _Metadata(TypedDict):
    seed: int
    record_count: int
    generation_time_ms: int

class _Quality(TypedDict):
    fidelity_score: float
    total_checks: int
    null_violations: int
    uniqueness_violations: int
    constraint_violations: int

class _Privacy(TypedDict):
    epsilon_spent: float
    delta_spent: float
    fields_privatized: list[str]
    values_perturbed: int
    budget_remaining_epsilon: float

class _GenerateResult(TypedDict):
    # Entity name to its rows, parents before the children drawing from them.
    entities: dict[str, list[_Row]]
    metadata: _Metadata
    quality: _Quality

class _PrivateResult(_GenerateResult):
    privacy: _Privacy

class _StreamResult(TypedDict):
    seed: int
    record_count: int
    generation_time_ms: int

@final
class Schema:
    def __new__(cls) -> Schema: ...
    @staticmethod
    def from_yaml(path: str) -> Schema:
        """Parse a schema from a YAML file on disk (entities/fields/relationships/constraints)."""
    @staticmethod
    def from_yaml_str(yaml: str) -> Schema:
        """Parse a schema from a YAML string."""
    def add_entity(self, name: str) -> None: ...
    def add_field(self, entity: str, name: str, field_type: str, nullable: bool = False, unique: bool = False, constraints: Sequence[str] | None = None) -> None: ...
    def add_relationship(self, from_entity: str, to_entity: str, from_field: str, to_field: str, cardinality: str) -> None: ...
    def add_constraint(self, constraint_type: str, entity: str, value: str, field: str | None = None) -> None: ...
    def entity_names(self) -> list[str]: ...
    def to_yaml(self) -> str: ...
    def to_json(self) -> str: ...

@final
class WorldGenerator:
    def __new__(cls, schema: Schema) -> WorldGenerator: ...
    def generate(self, num_records: int, seed: int) -> _GenerateResult:
        """Generate `num_records` rows per entity and return a dict:
        {"entities": {entity_name: [row_dict, ...]}, "metadata": {...}, "quality": {...}}

        `quality.fidelity_score` and `quality.constraint_violations` are computed for
        real against the schema (nullability, uniqueness, range/length/pattern
        constraints) — not hardcoded stubs.
        """
    def generate_private(self, num_records: int, seed: int, budget: PrivacyBudget, epsilon_to_spend: float) -> _PrivateResult:
        """Generate rows, then add Laplace-mechanism differential-privacy noise to
        every Int/Float field, spending `epsilon_to_spend` from `budget`.
        Returns the same shape as `generate()` plus a `"privacy"` dict:
        `{"epsilon_spent", "delta_spent", "fields_privatized", "values_perturbed",
        "budget_remaining_epsilon"}`. Raises if `budget` doesn't have
        `epsilon_to_spend` left, or if the schema has no Int/Float fields to
        privatize.
        """
    def generate_streaming(self, num_records: int, seed: int, chunk_size: int, on_chunk: Callable[[str, list[_Row]], object]) -> _StreamResult:
        """Generate rows in `chunk_size`-sized batches, calling `on_chunk(entity_name,
        rows: list[dict])` for each batch instead of building one big in-memory
        result. Entities that are a foreign-key source for another entity are
        still fully retained in memory internally (required for correct FK
        sampling) -- everything else streams with peak memory bounded by
        `chunk_size`, not `num_records`. Returns a metadata dict (seed,
        record_count, generation_time_ms) once every entity has been streamed.
        """

@final
class DataQualityAnalyzer:
    def __new__(cls) -> DataQualityAnalyzer: ...
    def analyze(self, data: Sequence[dict[str, str]]) -> DataQualityMetrics:
        """Analyze row data (a list of string-keyed/string-valued dicts, the same
        shape produced by `DataQualityDegradation`) and return real counts —
        missing/"NULL" markers, exact-duplicate rows, injected-outlier
        markers, temporal-offset markers — plus a derived quality score. No
        hardcoded values. `inconsistent_records` is always 0: detecting
        logical inconsistency between semantically-related fields needs
        domain knowledge this generic analyzer doesn't have, so it's left
        honestly unimplemented rather than faked.
        """

@final
class DataQualityMetrics:
    def __new__(cls, total: int, missing: int, duplicates: int, outliers: int, inconsistent: int, temporal: int, score: float) -> DataQualityMetrics: ...
    @property
    def total_records(self) -> int: ...
    @property
    def missing_values(self) -> int: ...
    @property
    def duplicate_records(self) -> int: ...
    @property
    def outlier_records(self) -> int: ...
    @property
    def inconsistent_records(self) -> int: ...
    @property
    def temporal_issues(self) -> int: ...
    @property
    def overall_quality_score(self) -> float: ...

@final
class OutlierPattern:
    @staticmethod
    def statistical() -> str: ...
    @staticmethod
    def isolation_forest() -> str: ...
    @staticmethod
    def local_outlier_factor() -> str: ...

@final
class DataGovernanceManager:
    def __new__(cls) -> DataGovernanceManager: ...
    def create_policy(self, policy_id: str, policy_name: str, retention_days: int | None = None, encryption_required: bool = False) -> DataGovernancePolicy:
        """Actually store a policy (previously a no-op stub) and return it."""
    def get_policy(self, policy_id: str) -> DataGovernancePolicy | None:
        """Look up a previously created policy by id. Returns `None` if it was
        never created (rather than silently pretending one exists).
        """

@final
class DataGovernancePolicy:
    def __new__(cls, name: str) -> DataGovernancePolicy: ...
    @property
    def policy_id(self) -> str: ...
    @property
    def name(self) -> str: ...

@final
class AuditEvent:
    def __new__(cls, event_type: str) -> AuditEvent: ...
    @property
    def event_type(self) -> str: ...
    @property
    def timestamp(self) -> str: ...

@final
class AuditEventType:
    @staticmethod
    def data_access() -> str: ...
    @staticmethod
    def data_modification() -> str: ...
    @staticmethod
    def policy_change() -> str: ...
    @staticmethod
    def compliance_check() -> str: ...

@final
class PrivacyBudget:
    """Real epsilon-delta privacy budget: tracks how much has been spent via
    `WorldGenerator.generate_private()` and refuses to overspend. See
    `privacy::PrivacyBudget` for the accounting rules (sequential
    composition).
    """
    def __new__(cls, epsilon: float, delta: float) -> PrivacyBudget: ...
    def is_exhausted(self) -> bool: ...
    @property
    def total_epsilon(self) -> float: ...
    @property
    def total_delta(self) -> float: ...
    @property
    def spent_epsilon(self) -> float: ...
    @property
    def spent_delta(self) -> float: ...
    @property
    def remaining_epsilon(self) -> float: ...
    @property
    def remaining_delta(self) -> float: ...


