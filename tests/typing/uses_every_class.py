"""Type-checked with mypy --strict against the shipped stub, and run."""
from velloran import (AuditEvent, AuditEventType, DataGovernanceManager, DataGovernancePolicy,
                      DataQualityAnalyzer, DataQualityMetrics, OutlierPattern, PrivacyBudget,
                      Schema, WorldGenerator)

schema: Schema = Schema.from_yaml_str("entities: {t: {fields: {id: {type: int}}}}")
schema.add_entity("u")
schema.add_field("u", "id", "int", nullable=False, unique=True, constraints=["note"])
schema.add_relationship("t", "u", "id", "id", "1:n")
schema.add_constraint("range", "t", "1-9", field="id")
names: list[str] = schema.entity_names()
texts: tuple[str, str] = (schema.to_yaml(), schema.to_json())

gen = WorldGenerator(schema)
result = gen.generate(3, seed=1)
first_id: object = result["entities"]["t"][0]["id"]
score: float = result["quality"]["fidelity_score"]
count: int = result["metadata"]["record_count"]

chunks: list[tuple[str, int]] = []
meta = gen.generate_streaming(3, 1, 2, lambda entity, rows: chunks.append((entity, len(rows))))
streamed: int = meta["record_count"]

budget = PrivacyBudget(1.0, 1e-5)
private = gen.generate_private(3, 1, budget, 0.5)
spent: float = private["privacy"]["epsilon_spent"]
fields: list[str] = private["privacy"]["fields_privatized"]
budget_state: tuple[float, float, float, float, float, float, bool] = (
    budget.total_epsilon, budget.total_delta, budget.spent_epsilon, budget.spent_delta,
    budget.remaining_epsilon, budget.remaining_delta, budget.is_exhausted())

metrics: DataQualityMetrics = DataQualityAnalyzer().analyze([{"a": "NULL"}, {"a": "x"}])
made = DataQualityMetrics(1, 2, 3, 4, 5, 6, 0.5)
counts: tuple[int, int, int, int, int, int, float] = (
    made.total_records, made.missing_values, made.duplicate_records, made.outlier_records,
    made.inconsistent_records, made.temporal_issues, made.overall_quality_score)
patterns: list[str] = [OutlierPattern.statistical(), OutlierPattern.isolation_forest(),
                       OutlierPattern.local_outlier_factor()]

manager = DataGovernanceManager()
policy: DataGovernancePolicy = manager.create_policy("p1", "keep", retention_days=30,
                                                     encryption_required=True)
found: DataGovernancePolicy | None = manager.get_policy("p1")
plain = DataGovernancePolicy("direct")
ids: tuple[str, str] = (policy.policy_id, plain.name)

kinds: list[str] = [AuditEventType.data_access(), AuditEventType.data_modification(),
                    AuditEventType.policy_change(), AuditEventType.compliance_check()]
event = AuditEvent(kinds[0])
stamp: tuple[str, str] = (event.event_type, event.timestamp)

assert found is not None and found.name == "keep"
assert streamed == count == 6 and metrics.missing_values == 1
